#pragma once

#include <QDir>
#include <QUrl>

namespace fwup {

// Handed to every start-up initialiser.
struct ApplicationConfiguration
{
    QDir dataDirectory;
    QUrl updateServerUrl;
    // true: package key ids 13, 14, 15 for the three models; false: 10, 11, 12.
    bool highKeyIds = false;
};

} // namespace fwup
