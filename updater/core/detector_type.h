#pragma once

#include <QString>
#include <QVector>

namespace fwup {

// Kinds of detector of the maker. Records carry the value as an int.
enum DetectorType : int {
    NONE = 0,
    ORIN30 = 1,
    DELK70 = 2,
    SAVEL60 = 3,
    SAVEL80 = 4,
    ORIN30B = 5,
    VOL = 6,
    TORVIK_MODEL_1 = 7,
    TORVIK_MODEL_2 = 8,
    TORVIK_MODEL_3 = 9,
    YARL = 10,
    YARL_CB_NO_APP = 11,
    YARL_UIM_NO_APP = 12,
    CYCLOR = 13,
    CYCLOR_MD_BL = 14,
};

// Enumerator name for logs; "?INVALID?" outside 0..14.
QString detectorTypeName(int type);
// Name shown to the user; "Invalid Detector Type" outside 0..14.
QString detectorTypeDisplayName(int type);
// Key of the detector record file; empty for NONE and outside 0..14.
QString detectorTypeKey(int type);
// Reverse of detectorTypeKey for the maker's other platforms only; NONE when not recognised.
int detectorTypeFromKey(const QString& key);

// The models of a detector's family in the order in which the model of a detector that cannot
// tell it (one in its bootloader) is guessed, largest first; empty for a type of no such family.
QVector<int> guessedModelOrder(int type);

} // namespace fwup
