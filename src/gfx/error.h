#pragma once
// The one error type of the project: file, archive and picture failures throw it (or a
// descendant) with a message fit to show a person.
#include <stdexcept>
#include <string>

namespace vel {

class EVelloriaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A list index outside its list (the item list, the fields of a placement string).
class EListIndexError : public EVelloriaError {
 public:
  using EVelloriaError::EVelloriaError;
};

}  // namespace vel
