#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

namespace quarnel {

// Makes many short strings that share one allocation: the paths of a compact plan, so that
// 100,000 of them cost one allocation instead of 100,000. Each string holds a reference to the
// shared block, which is freed with the last of them; a string that is changed gets a block of
// its own first, as any shared QString does (the block keeps Qt's terminating zero after each
// string). Not for use from more than one thread at a time; the strings made are ordinary
// QStrings, free to copy and pass between threads.
class SharedPaths {
  public:
    // Room for strings of `units` UTF-16 code units in all (each ASCII byte is one) and `count`
    // strings.
    SharedPaths(std::size_t units, std::size_t count);

    // `utf8` as a QString in the shared block; text beyond ASCII, or beyond the room asked for,
    // gets an allocation of its own.
    QString make(std::string_view utf8);

  private:
    QString::DataPointer block_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

}  // namespace quarnel
