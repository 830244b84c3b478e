/*
 * Redirects the process's home variables to a temporary folder and puts them back at the end. The
 * constructor creates the subfolders and sets each variable through setVariable(), which first
 * records the old state that the destructor restores. Windows builds also empty the organization
 * folder at both ends, guarded by isValid() so that this happens under Wine alone.
 */
#include "tests/support/temporary_home.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <QStandardPaths>
#include <windows.h>
#endif

namespace fwup::test {

namespace {

#ifdef Q_OS_WIN
bool runsUnderWine()
{
    // Wine's ntdll exports wine_get_version and that of Windows does not, so the lookup tells the
    // two apart.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

} // namespace

TemporaryHome::TemporaryHome()
{
    const QByteArray home = QFile::encodeName(m_folder.path());
    QDir(m_folder.path()).mkpath(QStringLiteral(".local/share"));
    QDir(m_folder.path()).mkpath(QStringLiteral(".config"));
    QDir(m_folder.path()).mkpath(QStringLiteral(".cache"));
    setVariable("HOME", home);
    setVariable("XDG_DATA_HOME", home + "/.local/share");
    setVariable("XDG_CONFIG_HOME", home + "/.config");
    setVariable("XDG_CACHE_HOME", home + "/.cache");
#ifdef Q_OS_WIN
    if (isValid())
        QDir(organizationFolder()).removeRecursively();
#endif
}

bool TemporaryHome::isValid() const
{
#ifdef Q_OS_WIN
    if (!runsUnderWine())
        return false;
#endif
    return m_folder.isValid();
}

TemporaryHome::~TemporaryHome()
{
#ifdef Q_OS_WIN
    if (isValid())
        QDir(organizationFolder()).removeRecursively();
#endif
    for (const auto& [name, saved] : m_saved) {
        // The flag separates a variable that was set but empty, which is set to empty again, from
        // one that did not exist, which is removed.
        if (saved.first)
            qputenv(name.constData(), saved.second);
        else
            qunsetenv(name.constData());
    }
}

QString TemporaryHome::organizationFolder() const
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Brevant");
#else
    return m_folder.path() + QStringLiteral("/.local/share/Brevant");
#endif
}

QString TemporaryHome::applicationDataPath() const
{
    return organizationFolder() + QStringLiteral("/Brevant Update Utility");
}

QString TemporaryHome::settingsFilePath() const
{
    return organizationFolder() + QStringLiteral("/Brevant Update Utility.ini");
}

void TemporaryHome::setVariable(const char* name, const QByteArray& value)
{
    // Saves on the first call for a name alone; a second call would otherwise record the temporary
    // value as the one to restore.
    if (m_saved.find(name) == m_saved.end())
        m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    qputenv(name, value);
}

} // namespace fwup::test
