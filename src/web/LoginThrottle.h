#pragma once
// LoginThrottle: when to answer a request that carried a user and password, per client
// address, so that guessing passwords is slow; and how many guesses each address made since
// the last report (pure: the caller passes the time).
//
// Each wrong password raises its address's delay: the first is answered firstDelay after the
// previous answer to that address, each further one twice as late, up to maxDelay. Answers
// to one address go out one after another, so opening more connections does not guess
// faster. A right password is answered once the answers before it are out, and clears the
// address's delay. An address that has not failed for forgetAfter starts afresh. At most
// maxAddresses addresses are kept; beyond that the one that failed longest ago is forgotten.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace web {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

  struct Policy {
    Ms firstDelay{500};
    Ms maxDelay{10000};
    Ms forgetAfter{15 * 60 * 1000};
    std::size_t maxAddresses = 10000;
  };
  struct Count {
    std::string address;
    int failures = 0;
  };

  LoginThrottle() = default;
  explicit LoginThrottle(Policy policy) : policy_(policy) {}

  // The time to answer a request from address made at now whose password matched or not.
  Clock::time_point Answer(const std::string& address, bool matched, Clock::time_point now);
  // The wrong passwords per address since the last call, by address; clears the counts.
  std::vector<Count> TakeCounts(Clock::time_point now);

 private:
  struct Entry {
    int failures = 0;    // in a row, for the delay
    int unreported = 0;  // since the last TakeCounts
    Clock::time_point lastFailure;
    Clock::time_point notBefore;  // when the last answer to this address goes out
  };
  void MakeRoom(Clock::time_point now);

  Policy policy_;
  std::map<std::string, Entry> entries_;
};

}  // namespace web
