// The descriptors that the platform layer opens, each closed once and through the seam.
#pragma once

#include <utility>

#include "platform/system_call.h"

namespace quelbra {

// Closes the descriptor, as a call of `kind`. The system releases a descriptor whatever close
// reports, so the call is made before the seam can turn its result into a failure.
int CloseDescriptor(int descriptor, SystemCallKind kind = SystemCallKind::Close);

// A descriptor that is ours to close: by Close(), which reports, or else on destruction, which
// leaves errno as it was, so that a failure raised while it is open names its own cause.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  // `descriptor` may be negative, the failed open's result: then there is nothing to close.
  explicit OwnedDescriptor(int descriptor, SystemCallKind closeKind = SystemCallKind::Close)
      : descriptor_(descriptor), closeKind_(closeKind) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)), closeKind_(other.closeKind_) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
      CloseQuietly();
      descriptor_ = std::exchange(other.descriptor_, -1);
      closeKind_ = other.closeKind_;
    }
    return *this;
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() { CloseQuietly(); }

  explicit operator bool() const { return descriptor_ >= 0; }
  [[nodiscard]] int Get() const { return descriptor_; }
  // Hands the descriptor on; it is no longer closed here.
  int Release() { return std::exchange(descriptor_, -1); }
  // close's result, 0 or -1 with errno set.
  int Close();

 private:
  void CloseQuietly();

  int descriptor_ = -1;
  SystemCallKind closeKind_ = SystemCallKind::Close;
};

// The current directory, opened for a flush, an ioctl or a lock: a call of `kind`.
[[nodiscard]] OwnedDescriptor OpenCurrentDirectory(SystemCallKind kind);

}  // namespace quelbra
