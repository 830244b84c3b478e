/*
 * Turns version text into a SoftwareVersion and back. Parsing cuts off an optional suffix, checks
 * the shape, splits at the dots and fits each number into eight bits. A failure at any stage gives
 * 0.0.0, so callers cannot tell bad text from an absent version.
 */
#include "updater/core/software_version.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

namespace fwup {

namespace {

// A decimal part of any length is compared with 255 without overflowing.
bool readVersionPart(const QString& digits, quint8& out)
{
    // The last digit is kept even when it is zero: "000" is read as 0 and "0012" as 12.
    int first = 0;
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    const QString significant = digits.mid(first);
    if (significant.size() > 3)
        return false;
    const int value = significant.toInt();
    if (value > 255)
        return false;
    out = static_cast<quint8>(value);
    return true;
}

} // namespace

SoftwareVersion parseSoftwareVersion(const QString& text)
{
    SoftwareVersion result;
    if (text.isEmpty())
        return result;

    // "1.2.3-rc1" gives two parts and passes; "1.2.3-rc-1" gives three and is refused.
    static const QRegularExpression suffixSeparator(QStringLiteral("\\-"));
    const QStringList suffixParts = text.split(suffixSeparator);
    if (suffixParts.size() > 2)
        return result;
    const QString& versionText = suffixParts.first();

    // Any single character may separate the numbers here; the split below insists on dots.
    static const QRegularExpression shape(QStringLiteral("^([0-9]+).([0-9]+).([0-9]+)$"));
    if (!shape.match(versionText).hasMatch())
        return result;

    static const QRegularExpression dot(QStringLiteral("\\."));
    const QStringList numbers = versionText.split(dot);
    if (numbers.size() != 3)
        return result;

    // Filled apart from the result, so that 1.2.300 gives 0.0.0 and not a half-read 1.2.0.
    SoftwareVersion parsed;
    if (!readVersionPart(numbers.at(0), parsed.major) || !readVersionPart(numbers.at(1), parsed.minor)
        || !readVersionPart(numbers.at(2), parsed.patch)) {
        qDebug("Version out of range");
        return result;
    }
    return parsed;
}

QString formatSoftwareVersion(const SoftwareVersion& version)
{
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
}

} // namespace fwup
