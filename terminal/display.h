// Something that shows the screen model to the user (the terminal), asked
// to catch up while a long command runs and before each key is read.
#pragma once

namespace t726 {

class Screen;

class Display {
 public:
  virtual ~Display() = default;
  virtual void present(const Screen& screen) = 0;
};

}  // namespace t726
