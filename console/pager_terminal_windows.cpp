#include "console/pager_terminal.h"

// No pager on Windows yet: a listing pours out as it did.

bool pagingWanted(const Console& /*console*/) { return false; }

PauseLook pauseLook() { return {}; }

struct PagerWindow::Late {};

PagerWindow::PagerWindow(std::FILE* in, std::FILE* out) : in_(in), out_(out) { measure(); }

PagerWindow::~PagerWindow() = default;

void PagerWindow::measure() { size_ = {24, 80}; }

void PagerWindow::measureAfterResize() { measure(); }

void PagerWindow::dropLateAnswer(std::string& /*keys*/) {}

void PagerWindow::releaseModes() {}

void PagerWindow::holdModes() {}

struct KeyMode::State {};

KeyMode::KeyMode(std::FILE* /*in*/) {}

KeyMode::~KeyMode() = default;

int KeyMode::descriptor() const { return -1; }

std::size_t KeyMode::readKeys(char* /*to*/, std::size_t /*size*/) const { return 0; }

void KeyMode::suspend() const {}
