#pragma once

// Answers the file dialogs and message boxes of the option pages in tests:
// each file dialog takes the next queued answer ("" is Cancel) and every
// warning is recorded. The standard prompts come back at the end.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "editing/dialogprompts.h"

namespace testsupport {

class ScriptedPrompts {
public:
    ScriptedPrompts()
        : saved_(ZAVEzi::DialogPrompts())
    {
        ZAVEzi::CDialogPrompts& prompts = ZAVEzi::DialogPrompts();
        prompts.openFile = [this](QWidget*, const ZAVEzi::FileDialogRequest& request) { return next(request); };
        prompts.saveFile = [this](QWidget*, const ZAVEzi::FileDialogRequest& request) { return next(request); };
        prompts.warning = [this](QWidget*, const QString& text) { warnings.push_back(text); };
    }
    ~ScriptedPrompts() { ZAVEzi::DialogPrompts() = saved_; }
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    //! The answer of the next file dialog.
    void Answer(const std::string& path) { answers_.push_back(QString::fromStdString(path)); }

    QStringList warnings;
    std::vector<ZAVEzi::FileDialogRequest> requests;

private:
    QString next(const ZAVEzi::FileDialogRequest& request)
    {
        requests.push_back(request);
        if (answers_.isEmpty()) {
            ADD_FAILURE() << "a file dialog was not expected";
            return {};
        }
        return answers_.takeFirst();
    }

    ZAVEzi::CDialogPrompts saved_;
    QStringList answers_;
};

} // namespace testsupport
