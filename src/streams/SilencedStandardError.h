#pragma once

// While it lives, whatever is written to the standard error stream goes nowhere. The image and
// window libraries print complaints of their own there (a broken PNG, a refused X connection);
// the program says what went wrong in its own words.
class SilencedStandardError {
public:
    SilencedStandardError();
    SilencedStandardError(const SilencedStandardError&) = delete;
    SilencedStandardError& operator=(const SilencedStandardError&) = delete;
    ~SilencedStandardError();

private:
    int savedStandardError;
};
