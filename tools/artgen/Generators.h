// The generator's parts; each writes its files under the given resources folder.
#pragma once

#include <QString>

namespace art {

void writeFormArt(const QString& out);
void writeHeaderArt(const QString& out);
void writeBanners(const QString& out);
void writeIcons(const QString& out);
// Mock-ups for judging the artwork, written outside the resources folder.
void writePreview(const QString& res, const QString& header, bool downloading, const QString& path);
void writeZoomSheet(const QString& res, const QString& path);
void writeBannerPreview(const QString& path);

} // namespace art
