#include "app/window_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "service/local_service.h"

namespace quillorn {
namespace {

using namespace std::chrono_literals;

// With no service host configured, the desktop's services bring up the program's own dictionary
// service on the default host, and it ends with the last copy of them. A host of the user's own
// is left alone.
TEST(DesktopServicesTest, ServeTheProgramsOwnServiceOnlyOnTheDefaultHost) {
  setenv("QUILLORN_SERVICE_HOST", "127.0.0.1:1", 1);
  EXPECT_FALSE(DesktopServices().prepareService);

  unsetenv("QUILLORN_SERVICE_HOST");
  const bool answeredBefore = service::Answers("127.0.0.1", 8731, 300ms);
  {
    WindowServices services = DesktopServices();
    ASSERT_TRUE(services.prepareService);
    std::string address = DefaultServiceHost(), failure;
    ASSERT_TRUE(services.prepareService(address, failure)) << failure;
    EXPECT_EQ(address, "127.0.0.1:8731");  // no stranger holds the port here
    EXPECT_TRUE(service::Answers("127.0.0.1", 8731, 300ms));
    const WindowServices copy = services;  // the window keeps a copy
  }
  // Another program's service goes on; ours has ended.
  EXPECT_EQ(service::Answers("127.0.0.1", 8731, 300ms), answeredBefore);
}

}  // namespace
}  // namespace quillorn
