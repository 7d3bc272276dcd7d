// Text drawing needs a QGuiApplication: test programs made with GUI_APP get one.
#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

class GuiAppEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (!QGuiApplication::instance()) {
      static int argc = 1;
      static char name[] = "velloria_test";
      static char* argv[] = {name, nullptr};
      app_ = new QGuiApplication(argc, argv);
    }
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QGuiApplication* app_ = nullptr;
};

const auto* const kEnv = testing::AddGlobalTestEnvironment(new GuiAppEnvironment);

}  // namespace
