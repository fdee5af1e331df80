// libFuzzer harness for ApkReader (README: "Fuzzing"): whatever the bytes, read()
// answers true or false; it never crashes, aborts, hangs or allocates without bound.
//
// Input: one byte choosing archive entry names (bit i takes entryChoices[i]),
// a little-endian 32-bit manifest length, the manifest, then the resource table
// (the rest). The length is the field's low 24 bits, and one beyond the input
// takes what is there; its top byte n adds n * 256 folders under lib/ (an
// archive of 65,000 ABIs).
//
// libandroidfw is not instrumented, so AddressSanitizer does not see its reads
// past a buffer; each part is placed right before unreadable pages instead,
// where such a read faults.

#include "GuardedBuffer.h"
#include "apk/ApkReader.h"

#include <QByteArray>
#include <QLocale>
#include <QLoggingCategory>
#include <QStringList>
#include <QtEndian>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

const char *const entryChoices[] = {
    "AndroidManifest.xml",     "resources.arsc", "lib/x86/liba.so",      "lib/x86_64/liba.so", "lib/arm64-v8a/liba.so",
    "lib/armeabi-v7a/liba.so", "lib/",           "res/drawable/icon.png"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The library's warnings on damaged tables would fill the output and slow every run.
    QLoggingCategory::setFilterRules(u"vestrel.apk.debug=false"_s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static GuardedBuffer manifestBuffer;
    static GuardedBuffer resourcesBuffer;
    if (size < 5 || size - 5 > MaxPartBytes)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    QStringList entryNames;
    for (int bit = 0; bit < 8; ++bit) {
        if (data[0] & (1u << bit))
            entryNames.append(QString::fromLatin1(entryChoices[bit]));
    }
    const quint32 length = qFromLittleEndian<quint32>(bytes + 1);
    for (quint32 i = (length >> 24) * 256; i > 0; --i)
        entryNames.append(u"lib/abi"_s + QString::number(i) + u"/a.so"_s);
    const size_t rest = size - 5;
    const size_t manifestSize = qMin<size_t>(length & 0xFFFFFF, rest);
    const QByteArray manifest = manifestBuffer.place(bytes + 5, manifestSize);
    const QByteArray resources = resourcesBuffer.place(bytes + 5 + manifestSize, rest - manifestSize);

    // The label locale comes from the choice byte too.
    static const QLocale labelLocales[] = {QLocale(u"ru_RU"_s), QLocale(u"pt_BR"_s), QLocale(u"en_US"_s), QLocale::c()};
    vestrel::ApkReader reader(labelLocales[data[0] & 3]);
    if (!reader.read(manifest, resources, entryNames))
        return 0;
    (void)reader.badging();
    (void)reader.label();
    for (int density : {120, 160, 320, 480, 640, 65534}) {
        for (int sdk : {15, 25, 26, 10000})
            (void)reader.iconFor(density, sdk);
    }
    return 0;
}
