/*
 * Checks the About dialog: its title, the version and product labels and the two link labels found
 * by their object names, and the OK button as the default. It also checks that every child lies
 * inside the dialog's rectangle, that a picture is drawn, and that OK closes the dialog accepted.
 * Each test calls application() first, so a QApplication exists before any widget is made.
 */
#include "desktop/aboutdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

// Function-local statics build one QApplication on the first call and keep it for the whole run;
// argc and argv are static too, since the application keeps referring to them.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "test_desktop";
    static char* argv[] = { name, nullptr };
    static QApplication app(argc, argv);
    return app;
}

} // namespace

TEST(TheAboutBox, showsTheVersionAndLinksUnderTheirIds)
{
    application();
    CAboutDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "About Tagsmith");

    const auto* version = dialog.findChild<QLabel*>("c1044");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->text(), QStringLiteral("Version 4.3.0"));
    EXPECT_TRUE(dialog.findChild<QLabel*>("c1045"));
    EXPECT_EQ(dialog.findChild<QLabel*>("c1078")->text(), "EXIF Product");

    for (const char* id : { "c1046", "c1080" }) {
        const auto* link = dialog.findChild<QLabel*>(id);
        ASSERT_TRUE(link) << id;
        EXPECT_TRUE(link->openExternalLinks()) << id;
        EXPECT_TRUE(link->text().contains("href=\"https://")) << id;
    }

    const auto* ok = dialog.findChild<QPushButton*>("c1");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->text(), "OK");
}

TEST(TheAboutBox, placesEveryControlInsideItselfAndDrawsItsPicture)
{
    application();
    CAboutDlg dialog;
    for (const QWidget* child : dialog.findChildren<QWidget*>())
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << child->objectName().toStdString();

    const QImage picture = dialog.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The picture fills the dialog: the middle is not the plain window colour.
    EXPECT_NE(picture.pixelColor(picture.width() / 2, picture.height() / 3), dialog.palette().color(QPalette::Window));
}

TEST(TheAboutBox, closesWithOk)
{
    application();
    CAboutDlg dialog;
    dialog.show();
    dialog.findChild<QPushButton*>("c1")->click();
    // click() on the default button accepts the dialog, hiding it before click returns.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}
