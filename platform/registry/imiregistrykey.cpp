#include "platform/registry/imiregistrykey.h"

#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

constexpr std::string_view DwordPrefix = "dword:";
constexpr std::string_view BinaryPrefix = "hex:";
constexpr std::string_view StringPrefix = "sz:";
constexpr const char* DefaultValueName = "@";
constexpr const char* EmptyKeyMarker = "@key";

// The entry under which a value is stored; empty for names that are no value.
QString storedName(const std::string& name)
{
    if (name.empty())
        return QString::fromLatin1(DefaultValueName);
    if (name == EmptyKeyMarker)
        return {};
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

std::string configFolder(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    if (!fallbackBelowHome)
        return {};
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + fallbackBelowHome;
}

std::string machineConfigFolder()
{
    // XDG_CONFIG_DIRS is a colon-separated list; the first absolute entry wins.
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs ? dirs : "";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        if (!entry.empty() && entry.front() == '/')
            return std::string(entry);
        if (colon == std::string_view::npos)
            break;
        list.remove_prefix(colon + 1);
    }
    return "/etc/xdg";
}

// "SOFTWARE\Fernwick\Tagsmith" -> "SOFTWARE/Fernwick/Tagsmith" (QSettings groups).
std::string groupOf(const std::string& path)
{
    std::string group;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!group.empty() && group.back() != '/')
                group += '/';
        } else {
            group += c;
        }
    }
    if (!group.empty() && group.back() == '/')
        group.pop_back();
    return group;
}

QString qText(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "0a,ff,01" -> bytes; none on any malformed pair.
std::optional<std::vector<std::uint8_t>> decodeHex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    while (!text.empty()) {
        if (text.size() < 2)
            return std::nullopt;
        const int high = hexDigit(text[0]);
        const int low = hexDigit(text[1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(std::uint8_t(high * 16 + low));
        text.remove_prefix(2);
        if (!text.empty()) {
            if (text.front() != ',')
                return std::nullopt;
            text.remove_prefix(1);
        }
    }
    return bytes;
}

std::string encodeHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ',';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

struct TypedValue {
    ImiRegistryType type = ImiRegistryType::None;
    std::vector<std::uint8_t> bytes; // the classic registry's bytes
};

std::optional<TypedValue> decode(const std::string& stored)
{
    TypedValue value;
    const std::string_view text = stored;
    if (startsWith(text, DwordPrefix)) {
        const std::string_view digits = text.substr(DwordPrefix.size());
        std::uint32_t number = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
            return std::nullopt;
        value.type = ImiRegistryType::Dword;
        for (int i = 0; i < 4; ++i)
            value.bytes.push_back(std::uint8_t(number >> (8 * i)));
        return value;
    }
    if (startsWith(text, BinaryPrefix)) {
        auto bytes = decodeHex(text.substr(BinaryPrefix.size()));
        if (!bytes)
            return std::nullopt;
        value.type = ImiRegistryType::Binary;
        value.bytes = std::move(*bytes);
        return value;
    }
    // A string; hand-written machine files may leave out the prefix.
    const std::string_view body = startsWith(text, StringPrefix) ? text.substr(StringPrefix.size()) : text;
    value.type = ImiRegistryType::String;
    value.bytes.assign(body.begin(), body.end());
    value.bytes.push_back(0);
    return value;
}

//! Whether a line breaks the INI form QSettings reads: each line is empty, a
//! comment (";"), a "[section]" closed on its line, or "name=value" (a line
//! ending in a backslash goes on in the next).
bool hasBrokenLine(const QByteArray& data)
{
    bool continued = false;
    for (const QByteArray& raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        const bool wasContinued = std::exchange(continued, line.endsWith('\\'));
        if (wasContinued || line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') ? !line.contains(']') : !line.contains('='))
            return true;
    }
    return false;
}

std::string fileDamage(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (info.isDir())
        return "it is a folder";
    // Opened here for the system's own cause ("Permission denied"), which
    // the callers' sentences give as the one reason.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return SystemErrorText(errno);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString().toStdString();
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString().toStdString();
    // QSettings writes no NUL byte: one in the file is damage it would pass over.
    if (data.contains('\0'))
        return "it holds a NUL byte";
    // Checked here as well as through QSettings, which may answer from the
    // copy it parsed before the file changed.
    if (hasBrokenLine(data))
        return "it holds a line that is neither a [section] nor a name=value entry";
    const QSettings settings(path, QSettings::IniFormat);
    switch (settings.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::FormatError:
        return "it holds a line that is neither a [section] nor a name=value entry";
    default:
        return "the settings reader cannot open it";
    }
}

//! Why the file system refuses a write of the store at path (see
//! SettingsStoreWriteProblem); empty when it does not.
std::string storeRefusal(const std::string& path)
{
    // The settings writer follows a link at the store's path by itself: it
    // may do so only where the system would let this user follow it, as
    // for every file the program writes.
    if (const CImiWriteTarget target = ResolveWriteTarget(path); target.stage == ImiWriteStage::UnsafeLink)
        return DescribeWriteFailure(target.Failure());
    struct stat info { };
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return SystemErrorText(EISDIR);
        if (!S_ISREG(info.st_mode))
            return "it is not a regular file";
        // The writer opens an existing store for writing before anything
        // else, although it puts a new copy in its place.
        CImiFileOps& ops = CImiFileOps::Current();
        const int fd = ops.Open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0)
            return SystemErrorText(errno);
        ops.Close(fd);
    }
    // A folder that is missing is made on the first write: whether it can
    // be is up to the nearest folder there is.
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    while (folder.has_relative_path() && !std::filesystem::exists(folder, error))
        folder = folder.parent_path();
    // A file of its own made and removed there, as the writer makes its lock
    // and its new copy (not a temporary file of the atomic writer, whose
    // signal cleanup would take over the process's terminating signals).
    static std::atomic<unsigned> probes { 0 };
    CImiFileOps& ops = CImiFileOps::Current();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string probe = (folder / (".Tagsmith.conf.probe-" + std::to_string(::getpid()) + "-"
                                               + std::to_string(probes++)))
                                      .string();
        const int fd = ops.CreateExclusive(probe.c_str(), 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return DescribeWriteFailure(WriteFailure(ImiWriteStage::Create, errno, folder.string()));
        ops.Close(fd);
        ops.Unlink(probe.c_str());
        break;
    }
    return {};
}

//! Whether the keys of root may be written: the current user's, in a file
//! that is missing or reads whole, and that the file system lets its writer
//! write. Checked before each write: a write that QSettings could not save
//! stays pending in the copy it shares within the process, which then fails
//! every later read of the file.
bool writable(ImiRegistryRoot root)
{
    return root == ImiRegistryRoot::CurrentUser && SettingsStoreWriteProblem().empty();
}

} // namespace

std::string RegistryFileDamage(ImiRegistryRoot root)
{
    return fileDamage(QString::fromStdString(RegistryFile(root)));
}

std::string SettingsStoreProblem()
{
    const std::string damage = RegistryFileDamage(ImiRegistryRoot::CurrentUser);
    if (damage.empty())
        return {};
    return "The settings file " + RegistryFile(ImiRegistryRoot::CurrentUser) + " cannot be read whole: " + damage
        + ". It is left as it is: nothing is written to it, and the program works with its default settings.";
}

std::string SettingsStoreWriteProblem()
{
    const std::string store = RegistryFile(ImiRegistryRoot::CurrentUser);
    std::string cause = storeRefusal(store);
    if (cause.empty())
        cause = RegistryFileDamage(ImiRegistryRoot::CurrentUser);
    return cause.empty() ? std::string() : store + ": cannot be written (" + cause + ")";
}

std::string UserConfigFolder()
{
    return configFolder("XDG_CONFIG_HOME", "/.config");
}

std::string RegistryFile(ImiRegistryRoot root)
{
    const std::string folder = root == ImiRegistryRoot::CurrentUser ? UserConfigFolder() : machineConfigFolder();
    return folder + "/Fernwick/Tagsmith.conf";
}

std::optional<CImiRegistryKey> CImiRegistryKey::Open(ImiRegistryRoot root, const std::string& path)
{
    const std::string group = groupOf(path);
    const QString file = qText(RegistryFile(root));
    if (!QFileInfo::exists(file))
        return std::nullopt;
    if (!fileDamage(file).empty())
        return std::nullopt;
    QSettings settings(file, QSettings::IniFormat);
    if (!group.empty()) {
        settings.beginGroup(qText(group));
        if (settings.allKeys().isEmpty())
            return std::nullopt;
    }
    return CImiRegistryKey(root, group);
}

std::optional<CImiRegistryKey> CImiRegistryKey::Create(ImiRegistryRoot root, const std::string& path)
{
    if (!writable(root))
        return std::nullopt;
    const QFileInfo file(qText(RegistryFile(root)));
    if (!QDir().mkpath(file.absolutePath()))
        return std::nullopt;
    if (file.exists() && !file.isWritable())
        return std::nullopt;
    return CImiRegistryKey(root, groupOf(path));
}

std::optional<std::string> CImiRegistryKey::readRaw(const std::string& name) const
{
    const QString file = qText(RegistryFile(root_));
    const QString stored = storedName(name);
    if (stored.isEmpty() || !QFileInfo::exists(file))
        return std::nullopt;
    QSettings settings(file, QSettings::IniFormat);
    if (!group_.empty())
        settings.beginGroup(qText(group_));
    const QVariant value = settings.value(stored);
    if (!value.isValid())
        return std::nullopt;
    // A value written by hand with a comma reads back as a list: join it again.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", ")).toStdString();
    return value.toString().toStdString();
}

bool CImiRegistryKey::writeRaw(const std::string& name, const std::string& stored)
{
    const QString storedAs = storedName(name);
    if (storedAs.isEmpty() || !writable(root_))
        return false;
    QSettings settings(qText(RegistryFile(root_)), QSettings::IniFormat);
    if (!group_.empty())
        settings.beginGroup(qText(group_));
    settings.setValue(storedAs, qText(stored));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::optional<CImiRegistryKey::ValueInfo> CImiRegistryKey::QueryValueInfo(const std::string& name) const
{
    const auto raw = readRaw(name);
    if (!raw)
        return std::nullopt;
    const auto value = decode(*raw);
    if (!value)
        return std::nullopt;
    return ValueInfo { value->type, value->bytes.size() };
}

std::optional<std::vector<std::uint8_t>> CImiRegistryKey::QueryBytes(const std::string& name) const
{
    const auto raw = readRaw(name);
    if (!raw)
        return std::nullopt;
    auto value = decode(*raw);
    if (!value)
        return std::nullopt;
    return std::move(value->bytes);
}

std::optional<std::uint32_t> CImiRegistryKey::QueryDword(const std::string& name) const
{
    const auto raw = readRaw(name);
    const auto value = raw ? decode(*raw) : std::nullopt;
    if (!value || value->type != ImiRegistryType::Dword)
        return std::nullopt;
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | value->bytes[std::size_t(i)];
    return number;
}

std::optional<std::vector<std::uint8_t>> CImiRegistryKey::QueryBinary(const std::string& name) const
{
    const auto raw = readRaw(name);
    auto value = raw ? decode(*raw) : std::nullopt;
    if (!value || value->type != ImiRegistryType::Binary)
        return std::nullopt;
    return std::move(value->bytes);
}

std::optional<std::string> CImiRegistryKey::QueryString(const std::string& name) const
{
    const auto raw = readRaw(name);
    const auto value = raw ? decode(*raw) : std::nullopt;
    if (!value || value->type != ImiRegistryType::String)
        return std::nullopt;
    // The stored bytes end with the terminating zero; the text stops at the first zero.
    const auto end = std::find(value->bytes.begin(), value->bytes.end(), std::uint8_t(0));
    return std::string(value->bytes.begin(), end);
}

bool CImiRegistryKey::SetDword(const std::string& name, std::uint32_t value)
{
    char digits[8] = { '0', '0', '0', '0', '0', '0', '0', '0' };
    char buffer[8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    const std::size_t length = std::size_t(result.ptr - buffer);
    std::copy(buffer, result.ptr, digits + (8 - length));
    return writeRaw(name, std::string(DwordPrefix) + std::string(digits, 8));
}

bool CImiRegistryKey::SetBinary(const std::string& name, std::span<const std::uint8_t> bytes)
{
    return writeRaw(name, std::string(BinaryPrefix) + encodeHex(bytes));
}

bool CImiRegistryKey::SetString(const std::string& name, const std::string& text)
{
    return writeRaw(name, std::string(StringPrefix) + text);
}

bool CImiRegistryKey::DeleteValue(const std::string& name)
{
    if (!writable(root_) || !readRaw(name))
        return false;
    QSettings settings(qText(RegistryFile(root_)), QSettings::IniFormat);
    if (!group_.empty())
        settings.beginGroup(qText(group_));
    settings.remove(storedName(name));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool CImiRegistryKey::KeepEmpty()
{
    if (!writable(root_))
        return false;
    QSettings settings(qText(RegistryFile(root_)), QSettings::IniFormat);
    if (!group_.empty())
        settings.beginGroup(qText(group_));
    settings.setValue(QString::fromLatin1(EmptyKeyMarker), QString());
    settings.sync();
    return settings.status() == QSettings::NoError;
}

namespace {

//! Removes the key's group from the current user's file; with onlyEmpty,
//! only when it holds nothing but the empty-key marker. Returns whether the
//! group is gone.
bool removeKey(ImiRegistryRoot root, const std::string& path, bool onlyEmpty)
{
    const std::string group = groupOf(path);
    if (group.empty() || !writable(root))
        return false;
    const QString file = qText(RegistryFile(root));
    if (!QFileInfo::exists(file))
        return !onlyEmpty;
    QSettings settings(file, QSettings::IniFormat);
    if (onlyEmpty) {
        settings.beginGroup(qText(group));
        if (settings.allKeys() != QStringList {QString::fromLatin1(EmptyKeyMarker)})
            return false;
        settings.endGroup();
    }
    settings.remove(qText(group));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

bool CImiRegistryKey::DeleteKey(ImiRegistryRoot root, const std::string& path) { return removeKey(root, path, false); }

bool CImiRegistryKey::DeleteKeyIfEmpty(ImiRegistryRoot root, const std::string& path)
{
    return removeKey(root, path, true);
}

} // namespace ZAVEzi
