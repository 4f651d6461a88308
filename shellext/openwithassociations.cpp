#include "shellext/openwithassociations.h"

#include "platform/xdg/imixdgfolders.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace ZAVEzi {

namespace {

namespace fs = std::filesystem;

constexpr const char* addedGroup = "Added Associations";
constexpr const char* defaultGroup = "Default Applications";
constexpr const char* removedGroup = "Removed Associations";
constexpr const char* cacheGroup = "MIME Cache";

QString qText(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

std::string MimeAppsListPath() { return XdgConfigHome() + "/mimeapps.list"; }

std::string ApplicationsFolder() { return XdgDataHome() + "/applications"; }

namespace {

//! What the gio tool says of each type ("gio mime TYPE"); empty where the
//! tool is missing or fails.
std::vector<std::string> gioMimeAnswers(const std::vector<std::string>& types)
{
    std::vector<std::string> answers(types.size());
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return answers;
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
        answers[i] = process.readAllStandardOutput().toStdString();
    }
    return answers;
}

//! The default application of an answer: "Default application for
//! “image/jpeg”: display.desktop"; empty when there is none.
std::string defaultOf(const std::string& answer)
{
    const std::size_t line = answer.find("Default application for ");
    if (line == std::string::npos)
        return {};
    const std::size_t end = answer.find('\n', line);
    const std::size_t colon = answer.rfind(": ", end);
    if (colon == std::string::npos || colon < line)
        return {};
    return answer.substr(colon + 2, end == std::string::npos ? std::string::npos : end - colon - 2);
}

//! The applications an answer lists under a heading ("Recommended
//! applications:"), one a line after a tab, in GLib's order.
std::vector<std::string> listedUnder(const std::string& answer, const std::string& heading)
{
    std::vector<std::string> applications;
    std::size_t at = answer.find("\n" + heading + "\n");
    if (at == std::string::npos)
        return applications;
    for (at += heading.size() + 2; at < answer.size() && answer[at] == '\t';) {
        const std::size_t end = std::min(answer.find('\n', at), answer.size());
        applications.push_back(answer.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return applications;
}

} // namespace

std::vector<std::string> CurrentDefaultApplications(const std::vector<std::string>& types)
{
    std::vector<std::string> defaults;
    for (const std::string& answer : gioMimeAnswers(types))
        defaults.push_back(defaultOf(answer));
    return defaults;
}

COpenWithTypes OpenedTypes(const std::vector<std::string>& types, const std::string& desktopId)
{
    COpenWithTypes opened;
    const std::vector<std::string> answers = gioMimeAnswers(types);
    for (std::size_t i = 0; i < types.size(); ++i) {
        std::string opener = defaultOf(answers[i]);
        if (opener == desktopId) {
            // A file manager made the entry the default: the application
            // that GLib lists after it opens the type once it is taken back.
            opener.clear();
            for (const std::string& next : listedUnder(answers[i], "Recommended applications:"))
                if (next != desktopId) {
                    opener = next;
                    break;
                }
        }
        if (opener.empty())
            continue;
        opened.types.push_back(types[i]);
        opened.openers.push_back(opener);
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
    // A group an earlier registration made keeps its place, and goes only
    // when nothing is added to it now.
    if (!RemoveKeyFileListItem(edited, addedGroup, desktopId, earlier, failure)
        || !TakeBackDefaultAssociations(edited, desktopId, failure)
        || !AddKeyFileListItem(edited, addedGroup, types.types, desktopId, types.openers, record, failure)
        || !RemoveMadeKeyFileGroup(edited, addedGroup, earlier, failure))
        return list.path + ": cannot be edited safely (" + failure + "); it was left as it is";
    return {};
}

std::string RemoveOpenWithAssociations(std::string& text, const std::string& desktopId, const CKeyFileListRecord& record)
{
    // What registration recorded first (the lines it made go whole, the
    // application it named first with them), then the entry wherever it is
    // listed: GLib's dialogs and launchers name it in lines of their own.
    std::string failure;
    std::string edited = text;
    if (!RemoveKeyFileListItem(edited, addedGroup, desktopId, record, failure))
        return failure;
    for (const char* group : {addedGroup, defaultGroup, removedGroup})
        if (!RemoveKeyFileListItemEverywhere(edited, group, desktopId, failure))
            return failure;
    // Last, once every line naming the entry has gone from it.
    if (!RemoveMadeKeyFileGroup(edited, addedGroup, record, failure))
        return failure;
    text = std::move(edited);
    return {};
}

bool TakeBackDefaultAssociations(std::string& text, const std::string& desktopId, std::string& failure)
{
    std::string edited = text;
    if (!RemoveKeyFileListItemEverywhere(edited, defaultGroup, desktopId, failure)
        || !MoveKeyFileListItemLast(edited, addedGroup, desktopId, failure))
        return false;
    text = std::move(edited);
    return true;
}

std::string TakeBackOpenWithDefaults(const std::string& desktopId)
{
    CUserFile list;
    if (std::string failure = ReadUserFile(MimeAppsListPath(), list); !failure.empty())
        return failure;
    if (list.text.find(desktopId) == std::string::npos)
        return {};
    std::string text = list.text;
    if (std::string failure; !TakeBackDefaultAssociations(text, desktopId, failure))
        return list.path + ": cannot be edited safely (" + failure + "); it was left as it is";
    return text == list.text ? std::string() : WriteUserFile(list, text);
}

std::string MimeCachePath() { return ApplicationsFolder() + "/mimeinfo.cache"; }

std::string AddMimeCacheEntries(const CUserFile& cache, const std::vector<std::string>& types, const std::string& desktopId,
                                const CKeyFileListRecord& earlier, std::string& edited, CKeyFileListRecord& record)
{
    std::string failure;
    edited = cache.text;
    record = {};
    // The entry's lines say which types it is for now: any other line
    // naming it (an earlier version's, which no record holds) goes first.
    if (!RemoveKeyFileListItem(edited, cacheGroup, desktopId, earlier, failure)
        || !RemoveKeyFileListItemEverywhere(edited, cacheGroup, desktopId, failure)
        || !AddKeyFileListItem(edited, cacheGroup, types, desktopId, {}, record, failure)
        || !RemoveMadeKeyFileGroup(edited, cacheGroup, earlier, failure))
        return cache.path + ": cannot be edited safely (" + failure + "); it was left as it is";
    return {};
}

std::string RemoveMimeCacheEntries(std::string& text, const std::string& desktopId, const CKeyFileListRecord& record)
{
    // The entry is gone with its file, so the cache names it nowhere (an
    // earlier version's lines were not recorded).
    std::string failure;
    std::string edited = text;
    if (!RemoveKeyFileListItem(edited, cacheGroup, desktopId, record, failure)
        || !RemoveKeyFileListItemEverywhere(edited, cacheGroup, desktopId, failure)
        || !RemoveMadeKeyFileGroup(edited, cacheGroup, record, failure))
        return failure;
    text = std::move(edited);
    return {};
}

} // namespace ZAVEzi
