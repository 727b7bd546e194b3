#pragma once

#include <QString>

// Names the library gives to things it puts on disk. Message IDs, user IDs and file names come from
// other people, so none of them may steer a path: no separators, no "..", no leading dot.
namespace FileNames {

// A folder name that stands for exactly one ID: letters, digits, '-' and '_' stay, every other
// byte of the UTF-8 text becomes "%XX".
QString folderNameFor(const QString& id);

// The base name of a file: the part after the last separator, without control characters or
// characters that are special on common file systems, without leading dots or "..", at most
// kMaxLength characters (the extension is kept); fallback when nothing usable remains.
inline constexpr int kMaxLength = 120;
QString sanitizedBaseName(const QString& name, const QString& fallback = QStringLiteral("file"));

}  // namespace FileNames
