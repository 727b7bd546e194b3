#pragma once

#include <QStringList>

// What the client keeps on this device: the chat data of every account (the chat store with its
// search copy, failed and pending sends, downloaded media), the caches (pictures, files, link
// previews), the logs and the file dialog's remembered folders. It is the user's alone from the
// start, and the app lock's wipe erases it.
namespace PrivateFiles {

// From here on every file the client makes is 0600 and every folder 0700, whatever umask it was
// started with, and the file dialog remembers its folders in the client's own settings folder
// rather than in the one all Qt programs share. Called once at start, before anything is written.
void useFromStart();

// The folders and files eraseAll() removes, each with everything in it.
QStringList storedPaths();

// Removes storedPaths(), going on past what cannot be removed; returns what is still there.
QStringList eraseAll();

}  // namespace PrivateFiles
