#pragma once

#include <QString>

// The user's temporary folder, ending with "/"; empty when there is none.
QString GetTempFolder();
// The user's documents folder (not created, no trailing "/"). Throws AppError
// "Could not find MyDocuments folder location." when the desktop names none.
QString GetMyDocumentsFolder();
// The part of url after its last "/" or "\"; the whole text when it has neither; empty when it
// ends with one. A query stays part of the name.
QString GetFileNameFromURL(const QString& url);
// Whether name can be used as a file name inside a folder: not empty, not "." or "..", no path
// separator and no NUL character.
bool isPlainFileName(const QString& name);
// The text after the last "/" of a path.
QString fileNamePart(const QString& path);
// The folder part of a path including its trailing "/".
QString folderPart(const QString& path);
// Whether text is an http or https address with a host: the only addresses handed to the
// web browser.
bool isWebPageAddress(const QString& text);
