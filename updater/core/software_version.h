#pragma once

#include <QString>
#include <QtGlobal>

namespace fwup {

// Three-part version of detector software, firmware images and packages.
// 0.0.0 stands for an absent version and, as a checker's limit, for no limit.
struct SoftwareVersion
{
    quint8 major = 0;
    quint8 minor = 0;
    quint8 patch = 0;
};

inline bool operator==(const SoftwareVersion& a, const SoftwareVersion& b)
{
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}
inline bool operator!=(const SoftwareVersion& a, const SoftwareVersion& b) { return !(a == b); }
inline bool operator<(const SoftwareVersion& a, const SoftwareVersion& b)
{
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    return a.patch < b.patch;
}
inline bool operator>(const SoftwareVersion& a, const SoftwareVersion& b) { return b < a; }
inline bool operator<=(const SoftwareVersion& a, const SoftwareVersion& b) { return !(b < a); }
inline bool operator>=(const SoftwareVersion& a, const SoftwareVersion& b) { return !(a < b); }

// Reads "major.minor.patch" with an optional "-suffix"; anything else gives 0.0.0.
SoftwareVersion parseSoftwareVersion(const QString& text);
QString formatSoftwareVersion(const SoftwareVersion& version);

} // namespace fwup
