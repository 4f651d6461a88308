#pragma once

// What the window demos under tools/ share: a private temporary folder and
// copies of a folder's images, so that a demo never touches the user's files.

#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop/commandline.h"
#include "desktop/filelistview.h"
#include "desktop/mainframe.h"
#include "desktop/settingspersistence.h"
#include "platform/registry/imiregistrykey.h"

namespace ZAVEzi::demo {

//! A new folder under the temporary folder, its name starting with name;
//! empty when it cannot be made.
inline std::string MakeTempFolder(const char* name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

//! Copies the images of source (the files the program lists) into target.
inline void CopyImages(const std::filesystem::path& source, const std::filesystem::path& target)
{
    for (const auto& entry : std::filesystem::directory_iterator(source))
        if (entry.is_regular_file() && IsSupportedImageName(entry.path().filename().string()))
            std::filesystem::copy_file(entry.path(), target / entry.path().filename());
}

//! Stores folder as the one the next window opens in, with the settings
//! layout the window reads; false when the store cannot be written.
inline bool StoreStartFolder(const std::string& folder)
{
    auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    return key && key->SetDword("ver", SettingsLayoutVersion) && key->SetString("cwd", folder);
}

//! Calls listed once, when the window has read its folder and lists a row.
inline void WhenFolderListed(CMainFrame& frame, std::function<void(CFileListModel&)> listed)
{
    auto* poll = new QTimer(&frame);
    QObject::connect(poll, &QTimer::timeout, &frame, [&frame, poll, listed = std::move(listed)] {
        CFileListModel* model = frame.FileListView()->GetModel();
        if (frame.IsReadingFolder() || model->rowCount() == 0)
            return;
        poll->stop();
        listed(*model);
    });
    poll->start(50);
}

} // namespace ZAVEzi::demo
