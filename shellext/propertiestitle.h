#pragma once

// The title of a Properties window, shared by the host's window and the
// extension's page (which names the file it shows once an edit moved on).

#include <QString>

#include <filesystem>
#include <string>

namespace ZAVEzi {

//! "photo.jpg Properties" for one file; "photo.jpg, ... Properties" when
//! shownFile is one of several.
inline QString PropertiesWindowTitle(const std::string& shownFile, std::size_t fileCount)
{
    const QString name = QString::fromStdString(std::filesystem::path(shownFile).filename().string());
    return fileCount > 1 ? QStringLiteral("%1, ... Properties").arg(name) : QStringLiteral("%1 Properties").arg(name);
}

} // namespace ZAVEzi
