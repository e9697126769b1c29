#pragma once

#include <QByteArray>

// The extra trust anchors (PEM text) that the build compiled in; empty when it named none.
QByteArray compiledTrustAnchorsPem();
