#include "console/output_buffer.h"

#include <cerrno>

#include "console/terminal.h"

void OutputBuffer::appendPaddedSlowly(const char* text, std::size_t length, std::size_t width) {
  if (width - length > kBlankCount || width > kCapacity - used_) {
    append(text, length);
    for (std::size_t i = length; i < width; ++i) appendChar(' ');
    return;
  }
  // Value and padding fit the block: one copy each.
  char* to = data_.get() + used_;
  std::memcpy(to, text, length);
  std::memcpy(to + length, kBlanks, width - length);
  used_ += width;
}

OutputBuffer::OutputBuffer(std::FILE* out)
    : out_(out), out_is_terminal_(isTerminalOutput(out)), data_(new char[kCapacity]) {}

void OutputBuffer::drop() {
  used_ = 0;
  discardPendingOutput(out_);
}

void OutputBuffer::flush() {
  if (used_ > 0) {
    writeBlock(data_.get(), used_);
    used_ = 0;
  }
  if (std::fflush(out_) != 0 && write_error_ == 0) write_error_ = errno;
}

void OutputBuffer::writeBlock(const char* text, std::size_t length) {
  if (sink_ != nullptr) {
    const int error = sink_(sink_context_, text, length);
    if (error != 0 && write_error_ == 0) write_error_ = error;
    return;
  }
  if (out_is_terminal_) {
    const int error = writeToTerminal(out_, text, length);
    if (error != 0 && write_error_ == 0) write_error_ = error;
    return;
  }
  errno = 0;
  if (std::fwrite(text, 1, length, out_) != length && write_error_ == 0) {
    write_error_ = errno != 0 ? errno : EIO;
  }
}
