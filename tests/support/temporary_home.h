#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

namespace fwup::test {

// Points HOME and the XDG folders at a fresh temporary folder for the lifetime of the object,
// so that nothing a test does touches the real user's folders.
//
// Windows takes the application's folders from the user's profile, which no variable of the
// process can point elsewhere. Under Wine the profile is that of the build's own Wine prefix:
// there the object empties the application's folders of the profile ("<LocalAppData>/Brevant")
// when it is made and when it goes, and CTest never runs two of these tests at once (the
// resource lock "windows_profile"). On Windows itself the profile is the user's own and the
// object is not valid, so the test stops before it touches anything.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    bool isValid() const;
    QString path() const { return m_folder.path(); }
    // The application's data folder under this home (XDG_DATA_HOME/Brevant/Brevant Update Utility).
    QString applicationDataPath() const;
    // The application's settings file under this home.
    QString settingsFilePath() const;

private:
    void setVariable(const char* name, const QByteArray& value);
    // The folder in which the application keeps its data folder and settings file.
    QString organizationFolder() const;

    QTemporaryDir m_folder;
    std::map<QByteArray, std::pair<bool, QByteArray>> m_saved;
};

} // namespace fwup::test
