#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

namespace fwup::test {

// Points HOME and the XDG folders at a fresh temporary folder for the lifetime of the object,
// so that nothing a test does touches the real user's folders.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    // The application's data folder under this home (XDG_DATA_HOME/Brevant/Brevant Update Utility).
    QString applicationDataPath() const;
    // The application's settings file under this home.
    QString settingsFilePath() const;

private:
    void setVariable(const char* name, const QByteArray& value);

    QTemporaryDir m_folder;
    std::map<QByteArray, std::pair<bool, QByteArray>> m_saved;
};

} // namespace fwup::test
