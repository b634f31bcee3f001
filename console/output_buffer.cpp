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
  if (discardPendingOutput(out_) && written_any_) at_line_start_ = false;
}

void OutputBuffer::flush() {
  if (used_ > 0) {
    writeBlock(data_.get(), used_);
    used_ = 0;
  }
  if (std::fflush(out_) != 0 && write_error_ == 0) write_error_ = errno;
}

void OutputBuffer::writeBlock(const char* text, std::size_t length) {
  if (cut_ || length == 0) return;
  std::size_t written = length;
  if (out_is_terminal_) {
    const int error = writeToTerminal(out_, text, length, &written);
    if (error != 0 && write_error_ == 0) write_error_ = error;
    if (error == 0 && written < length) cut_ = true;
  } else {
    errno = 0;
    written = std::fwrite(text, 1, length, out_);
    if (written != length && write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
  }
  if (written > 0) {
    at_line_start_ = text[written - 1] == '\n';
    written_any_ = true;
  }
}
