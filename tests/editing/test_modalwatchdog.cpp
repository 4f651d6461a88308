// The GUI tests' watchdog: a modal dialog that never closes fails its test
// and is closed, so the test program ends within seconds. The failing case
// runs in a child run of this program with a short limit (it is disabled in
// the ordinary run): the child ends, saying that its dialog was closed after
// that limit.

#include "support/eventwait.h"
#include "support/qtapplication.h"

#include <QDialog>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

TEST(DISABLED_AModalDialogThatNeverCloses, failsItsTest)
{
    testsupport::Application();
    QDialog dialog;
    dialog.setObjectName("neverClosed");
    dialog.setWindowTitle("Never closed");
    dialog.exec();
}

TEST(TheModalWatchdog, failsAndClosesADialogThatNeverClosesWithinSeconds)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TAGSMITH_MODAL_WATCHDOG_MS", "300");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
        {"--gtest_filter=DISABLED_AModalDialogThatNeverCloses.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(testsupport::EventWaitMs)) << "the child still waits in the dialog";
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_NE(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("a modal dialog did not close within 300 ms: QDialog \"Never closed\" (neverClosed)"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("[  FAILED  ] DISABLED_AModalDialogThatNeverCloses.failsItsTest"), std::string::npos)
        << output;
}
