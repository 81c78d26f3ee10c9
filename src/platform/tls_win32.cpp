#include "src/base/failure.h"
#include "src/platform/tls.h"

namespace plomir::platform {

// The Windows build has no TLS yet: a run that asks for it must never fall back to clear text.
TlsClient& systemTls() {
  throw RunFailure(FailureKind::TlsSetup, "", 0, "TLS is not available in this Windows build");
}

}  // namespace plomir::platform
