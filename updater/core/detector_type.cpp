/*
 * Translates detector type numbers into log names, display names and record file keys, and some
 * keys back into types. The names come from two tables indexed by the type value, the keys from a
 * switch that the reverse lookup reuses, so the two directions cannot drift apart.
 */
#include "updater/core/detector_type.h"

#include <QDebug>

namespace fwup {

namespace {

constexpr unsigned detectorTypeCount = 15;

// Indexed by DetectorType: both tables must keep the enumerator order, and a new type needs an
// entry in each.
const char* const enumeratorNames[detectorTypeCount] = {
    "NONE", "ORIN30", "DELK70", "SAVEL60", "SAVEL80", "ORIN30B", "VOL", "TORVIK_MODEL_1",
    "TORVIK_MODEL_2", "TORVIK_MODEL_3", "YARL", "YARL_CB_NO_APP", "YARL_UIM_NO_APP", "CYCLOR",
    "CYCLOR_MD_BL",
};

const char* const displayNames[detectorTypeCount] = {
    "None", "ORIN 30", "DELK 70", "SAVEL 60", "SAVEL 80", "ORIN 30 B", "VOL", "HARROWEL 34",
    "HARROWEL 44", "HARROWEL 54", "TARN-1", "TARN-1", "TARN-1", "CYCLOR", "CYCLOR",
};

bool isKnownType(int type)
{
    // The cast turns a negative type into a huge number, so one comparison rejects both ends: -1
    // becomes 4294967295.
    return static_cast<unsigned>(type) < detectorTypeCount;
}

} // namespace

QString detectorTypeName(int type)
{
    return QString::fromLatin1(isKnownType(type) ? enumeratorNames[type] : "?INVALID?");
}

QString detectorTypeDisplayName(int type)
{
    return QString::fromLatin1(isKnownType(type) ? displayNames[type] : "Invalid Detector Type");
}

QString detectorTypeKey(int type)
{
    switch (type) {
    case NONE:
        qDebug("Detector type NONE selected");
        return QString();
    case ORIN30: return QStringLiteral("orin30");
    case DELK70: return QStringLiteral("delk70");
    case SAVEL60: return QStringLiteral("savel60");
    case SAVEL80: return QStringLiteral("savel80");
    case ORIN30B: return QStringLiteral("orin30b");
    // This key differs from the type's names, so keys cannot be derived from the tables above.
    case VOL: return QStringLiteral("brisk60");
    case TORVIK_MODEL_1: return QStringLiteral("harrowel34");
    case TORVIK_MODEL_2: return QStringLiteral("harrowel44");
    case TORVIK_MODEL_3: return QStringLiteral("harrowel54");
    case YARL:
    case YARL_CB_NO_APP:
    case YARL_UIM_NO_APP: return QStringLiteral("tarn1");
    case CYCLOR:
    case CYCLOR_MD_BL: return QStringLiteral("kv9");
    default: return QString();
    }
}

int detectorTypeFromKey(const QString& key)
{
    // None of these types has an empty key, so an empty key yields NONE. "kv9" yields CYCLOR,
    // never CYCLOR_MD_BL, while "tarn1" and the harrowel keys yield NONE.
    static const int searched[] = {ORIN30, ORIN30B, DELK70, SAVEL60, SAVEL80, VOL, CYCLOR};
    for (int type : searched) {
        if (key == detectorTypeKey(type))
            return type;
    }
    return NONE;
}

QVector<int> guessedModelOrder(int type)
{
    const QVector<int> torvikModels = {TORVIK_MODEL_3, TORVIK_MODEL_2, TORVIK_MODEL_1};
    return torvikModels.contains(type) ? torvikModels : QVector<int>();
}

} // namespace fwup
