// A message's cloud custom data (the reply reference, reactions and recall marks other clients
// write), read and written back as the reaction and recall writers do.
// First: its JSON form of optional values must come before the comparisons below instantiate
// nlohmann's own, or GCC refuses it where the reader's source follows in the same batch.
#include "protocol/records_json.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    CloudCustomData cloud = CloudCustomData::fromText(text);
    // What is written reads back as the same.
    if (CloudCustomData::fromText(cloud.toJsonText()) != cloud) std::abort();
    (void)cloud.toggleReaction(0x1F600, QStringLiteral("me"));
    (void)CloudCustomData::revokeMarks(text);
    const QString toggled =
        CloudCustomData::withToggledReaction(text, 0x1F44D, QStringLiteral("me"));
    const QString back =
        CloudCustomData::withToggledReaction(toggled, 0x1F44D, QStringLiteral("me"));
    (void)CloudCustomData::fromText(back);
    return 0;
}
