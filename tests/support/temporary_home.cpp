#include "tests/support/temporary_home.h"

#include <QDir>

namespace fwup::test {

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
}

TemporaryHome::~TemporaryHome()
{
    for (const auto& [name, saved] : m_saved) {
        if (saved.first)
            qputenv(name.constData(), saved.second);
        else
            qunsetenv(name.constData());
    }
}

QString TemporaryHome::applicationDataPath() const
{
    return m_folder.path() + QStringLiteral("/.local/share/Brevant/Brevant Update Utility");
}

QString TemporaryHome::settingsFilePath() const
{
    return m_folder.path() + QStringLiteral("/.local/share/Brevant/Brevant Update Utility.ini");
}

void TemporaryHome::setVariable(const char* name, const QByteArray& value)
{
    if (m_saved.find(name) == m_saved.end())
        m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    qputenv(name, value);
}

} // namespace fwup::test
