// libFuzzer target: arbitrary bytes as text the log masks (a room frame, a reply, a library's
// line), read by the credential mask (maskCredentials) and by loggable.
// Besides the sanitizers it checks that a credential after the text is masked whatever the text
// before it holds (an unclosed string, tag or object, escapes, a form part, an address), and that
// loggable's line stays within its bound.
#include "FuzzCheck.h"

#include "core/CredentialMask.h"
#include "core/NetUtils.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    static const QString secret = QStringLiteral("SECRET7f3a");
    const QString text = QString::fromUtf8(bytes);
    if (!text.contains(secret, Qt::CaseInsensitive)) {
        QString masked = text + QStringLiteral("&token=") + secret;
        solvek::maskCredentials(masked);
        fuzz::check(!masked.contains(secret));
    }
    const QByteArray line = solvek::loggable(bytes);
    fuzz::check(line.size() <= solvek::kMaxLoggedBodyBytes + 40);
    return 0;
}
