// Decrypting one history page (20 messages) with the kit's batch worker entry, against the bare
// cost of AES-128-ECB in OpenSSL on the same cipher texts.
#include "ui/utils/message_encryption.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>

namespace {

// Used as both the page length and the factor in SetItemsProcessed, so the reported rates are per
// message, not per page.
constexpr int kPageSize = 20;

// Holds one key in two forms so that both sides decrypt the same texts: OpenSSL takes the raw
// bytes, MessageEncryption the Base64 text.
struct Page {
    QByteArray key;   // 16 bytes, made up for this run
    QString keyText;  // its Base64 form, as the installation would supply it
    QStringList cipherTexts;
};

// Built on the first call and shared by the benchmarks after that. Building it also configures
// MessageEncryption, which encrypt() here and decrypt() in BM_DecryptCachedPage depend on, as
// neither is passed a key.
const Page& page() {
    static const Page p = [] {
        Page result;
        result.key.resize(16);
        // The count is in 32-bit words: 4 words of 4 bytes fill the 16 bytes reserved above.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(result.key.data()), 4);
        result.keyText = QString::fromLatin1(result.key.toBase64());
        if (!MessageEncryption::configure(result.keyText)) std::abort();
        const QStringList samples = {
            QStringLiteral("好的，明天上午十点在会议室见。"),
            QStringLiteral("收到"),
            QStringLiteral(
                "Can you send me the latest build? The one from yesterday crashed on start."),
            QStringLiteral("我刚刚把文档更新了一下，主要改了第三部分的接口说明，还有几个例子，麻烦"
                           "你有空的时候看一眼。"),
            QStringLiteral("👍👍"),
        };
        for (int i = 0; i < kPageSize; ++i) {
            // The appended index keeps the 20 texts distinct although there are five samples: i =
            // 1 and i = 6 both pick the second sample but end in "1" and "6".
            const QString text = samples.at(i % samples.size()) + QString::number(i);
            result.cipherTexts.append(*MessageEncryption::encrypt(text));
        }
        return result;
    }();
    return p;
}

void BM_BatchDecryptPage(benchmark::State& state) {
    const Page& p = page();
    for (auto _ : state) {
        // The key text goes in with the call, so whatever the entry does with it is part of the
        // measured time.
        QStringList plain = MessageEncryption::batchDecrypt(p.cipherTexts, p.keyText);
        benchmark::DoNotOptimize(plain);
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_BatchDecryptPage);

// Only Base64 decoding and the cipher: no key set-up per page, no UTF-8 to QString.
void BM_RawOpenSslPage(benchmark::State& state) {
    const Page& p = page();
    // Decoding is done here, ahead of the timed loop, so the loop measures the cipher alone.
    // BM_RawOpenSslWithBase64Page decodes inside its loop.
    QList<QByteArray> cipherBytes;
    for (const QString& text : p.cipherTexts)
        cipherBytes.append(QByteArray::fromBase64(text.toLatin1()));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    const auto* key = reinterpret_cast<const unsigned char*>(p.key.constData());
    // One buffer serves all messages. It has to exceed the longest cipher text by a block, because
    // EVP_DecryptUpdate may need that much room.
    QByteArray out(4096, Qt::Uninitialized);
    for (auto _ : state) {
        for (const QByteArray& bytes : cipherBytes) {
            int written = 0;
            int finalWritten = 0;
            auto* o = reinterpret_cast<unsigned char*>(out.data());
            // Starting afresh for each message resets the context after the previous final call,
            // and puts the key schedule into the per-message cost. ECB uses no IV, hence the last
            // null.
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr);
            EVP_DecryptUpdate(ctx.get(), o, &written,
                              reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<int>(bytes.size()));
            // With padding on, the update call holds back the last block, and this call writes it
            // without its padding. For 48 bytes of input, written is 32 and up to 15 more bytes
            // follow at o + 32.
            EVP_DecryptFinal_ex(ctx.get(), o + written, &finalWritten);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_RawOpenSslPage);

// The same raw path including the Base64 decoding of each text, as the batch entry must do.
void BM_RawOpenSslWithBase64Page(benchmark::State& state) {
    const Page& p = page();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    const auto* key = reinterpret_cast<const unsigned char*>(p.key.constData());
    QByteArray out(4096, Qt::Uninitialized);
    for (auto _ : state) {
        for (const QString& text : p.cipherTexts) {
            // Inside the timed loop on purpose: the gap to BM_RawOpenSslPage is the price of the
            // Latin-1 conversion and the Base64 decoding.
            const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
            int written = 0;
            int finalWritten = 0;
            auto* o = reinterpret_cast<unsigned char*>(out.data());
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr);
            EVP_DecryptUpdate(ctx.get(), o, &written,
                              reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<int>(bytes.size()));
            EVP_DecryptFinal_ex(ctx.get(), o + written, &finalWritten);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_RawOpenSslWithBase64Page);

// Display-time decryption of texts already seen: served from the cache.
void BM_DecryptCachedPage(benchmark::State& state) {
    const Page& p = page();
    // An untimed pass fills the cache, so the first timed round does not pay for real decryption.
    for (const QString& text : p.cipherTexts) MessageEncryption::decrypt(text);
    for (auto _ : state) {
        for (const QString& text : p.cipherTexts) {
            QString plain = MessageEncryption::decrypt(text);
            benchmark::DoNotOptimize(plain);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_DecryptCachedPage);

}  // namespace

BENCHMARK_MAIN();
