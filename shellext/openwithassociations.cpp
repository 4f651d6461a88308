#include "shellext/openwithassociations.h"

#include "platform/xdg/imixdgfolders.h"

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <memory>

namespace ZAVEzi {

namespace {

namespace fs = std::filesystem;

constexpr const char* addedGroup = "Added Associations";
constexpr const char* cacheGroup = "MIME Cache";

QString qText(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

std::string MimeAppsListPath() { return XdgConfigHome() + "/mimeapps.list"; }

std::string ApplicationsFolder() { return XdgDataHome() + "/applications"; }

std::vector<std::string> CurrentDefaultApplications(const std::vector<std::string>& types)
{
    std::vector<std::string> defaults(types.size());
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return defaults;
    // The tool answers one type at a time: all are asked at once.
    std::vector<std::unique_ptr<QProcess>> processes;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const std::string& type : types) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(gio, {QStringLiteral("mime"), qText(type)});
        processes.push_back(std::move(process));
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
        QProcess& process = *processes[i];
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished(1000);
            continue;
        }
        // "Default application for “image/jpeg”: display.desktop"
        const std::string text = process.readAllStandardOutput().toStdString();
        const std::size_t line = text.find("Default application for ");
        if (line == std::string::npos)
            continue;
        const std::size_t end = text.find('\n', line);
        const std::size_t colon = text.rfind(": ", end);
        if (colon != std::string::npos && colon > line)
            defaults[i] = text.substr(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2);
    }
    return defaults;
}

COpenWithTypes OpenedTypes(const std::vector<std::string>& types, const std::string& desktopId)
{
    COpenWithTypes opened;
    const std::vector<std::string> openers = CurrentDefaultApplications(types);
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (openers[i].empty() || openers[i] == desktopId)
            continue;
        opened.types.push_back(types[i]);
        opened.openers.push_back(openers[i]);
    }
    return opened;
}

std::string AddOpenWithAssociations(const CUserFile& list, const COpenWithTypes& types, const std::string& desktopId,
                                    const CKeyFileListRecord& earlier, std::string& edited, CKeyFileListRecord& record)
{
    std::string failure;
    if (!CheckKeyFileText(list.text, failure))
        return list.path + ": cannot be edited safely (" + failure + "); it was left as it is";
    edited = list.text;
    record = {};
    if (!RemoveKeyFileListItem(edited, addedGroup, desktopId, earlier, failure)
        || !AddKeyFileListItem(edited, addedGroup, types.types, desktopId, types.openers, record, failure))
        return list.path + ": cannot be edited safely (" + failure + "); it was left as it is";
    return {};
}

std::string RemoveOpenWithAssociations(std::string& text, const std::string& desktopId, const CKeyFileListRecord& record)
{
    std::string failure;
    if (!RemoveKeyFileListItem(text, addedGroup, desktopId, record, failure))
        return failure;
    return {};
}

std::string MimeCachePath() { return ApplicationsFolder() + "/mimeinfo.cache"; }

std::string AddMimeCacheEntries(const CUserFile& cache, const std::vector<std::string>& types, const std::string& desktopId,
                                const CKeyFileListRecord& earlier, std::string& edited, CKeyFileListRecord& record)
{
    std::string failure;
    edited = cache.text;
    record = {};
    if (!RemoveKeyFileListItem(edited, cacheGroup, desktopId, earlier, failure)
        || !AddKeyFileListItem(edited, cacheGroup, types, desktopId, {}, record, failure))
        return cache.path + ": cannot be edited safely (" + failure + "); it was left as it is";
    return {};
}

std::string RemoveMimeCacheEntries(std::string& text, const std::string& desktopId, const CKeyFileListRecord& record)
{
    std::string failure;
    if (!RemoveKeyFileListItem(text, cacheGroup, desktopId, record, failure))
        return failure;
    return {};
}

} // namespace ZAVEzi
