#include "console/output_buffer.h"

#include <cerrno>

#include "console/console.h"
#include "console/terminal.h"

void OutputBuffer::appendPaddedSlowly(const char* text, std::size_t length, std::size_t width) {
  // The caller has checked that length is below width, so this unsigned subtraction cannot wrap.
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
    : out_(out), out_is_terminal_(isTerminalStream(out)), data_(new char[kCapacity]) {}

void OutputBuffer::drop() {
  used_ = 0;
  // What of the output reached the screen is not known: most likely part of a line.
  if (discardPendingOutput(out_) && written_any_) noteLineStart(false);
}

void OutputBuffer::flush() {
  if (used_ > 0) {
    writeBlock(data_.get(), used_);
    used_ = 0;
  }
  // Runs even with an empty block, since earlier writes may still sit in the stream's own buffer.
  if (std::fflush(out_) != 0 && write_error_ == 0) write_error_ = errno;
}

void OutputBuffer::writeBlock(const char* text, std::size_t length) {
  if (cut_ || length == 0) return;
  std::size_t written = length;
  int error = 0;
  if (sink_ != nullptr) {
    // The pager takes all of it, and writes it to the terminal itself.
    error = sink_(sink_context_, text, length);
  } else {
    error = writeOutput(out_, text, length, &written);
    // A stop gave up the rest: nothing more of the block goes out.
    if (error == 0 && written < length) cut_ = true;
  }
  if (error != 0 && write_error_ == 0) write_error_ = error;
  if (written > 0) {
    written_any_ = true;
    if (out_is_terminal_ && sink_ == nullptr) noteTerminalOutput(text, written);
  }
}
