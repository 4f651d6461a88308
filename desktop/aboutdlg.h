#pragma once

// The About box: the program's picture with its version and copyright lines
// and two web links.

#include <QCoreApplication>
#include <QDialog>

class QLabel;
class QPaintEvent;
class QPushButton;

//! Modal About box. Controls carry their historic ids as object names: "c1"
//! (OK), "c1044" (version line), "c1045" (copyright line), "c1046" (support
//! link), "c1078" ("EXIF Product") and "c1080" (product link).
class CAboutDlg : public QDialog {
    // No signals or slots of its own: the translation context is all it needs.
    Q_DECLARE_TR_FUNCTIONS(CAboutDlg)

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    //! "Version" followed by the program's version ("Version 4.3.0").
    QString VersionText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect dialogRect(int x, int y, int width, int height) const;
    QLabel* addLabel(const QString& text, const char* objectName, QRect rect);
    QLabel* addLink(const QString& address, const char* objectName, QRect rect);
};
