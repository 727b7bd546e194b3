#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Cleans up the address of an image, video or avatar before it is loaded: trims it, gives
// scheme-less and protocol-relative addresses "https", turns "http" into "https" and moves the
// storage's generic acceleration host to the product's own bucket host (when configured). Local
// files pass through unchanged: absolute paths ("/home/..."), drive paths ("C:\...") and any
// address with a scheme other than http/https ("file:" among them). An empty or blank address
// gives "".
QString normalizeMediaUrl(const QString& address);

// For addresses that come from outside (message elements, profiles, previews): the normalised
// address when it is an http/https URL with a host, else nullopt. Local paths, "file:" and every
// other scheme are no media URLs here.
std::optional<QUrl> remoteMediaUrl(const QString& address);

// The host rewrite of normalizeMediaUrl, from the installation's settings; empty hosts turn it off.
void setMediaHostRewrite(const QString& genericHost, const QString& bucketHost);
// Moves on with every setMediaHostRewrite(): an address worked out under another value may now
// come out differently.
quint64 mediaHostRewriteGeneration();
