// verify --compile: nothing a compile leaves running outside its process group outlives verify.
#pragma once

namespace Tarnwick::Bdf {

// verify --compile: what a compile leaves running outside its process group
// (a child that called setsid(), say) cannot outlive verify.
//
// While it lives, this process is a child sub-reaper: a descendant whose
// parent ends becomes its child, not init's. At its end it kills every child
// of this process, and so in turn what they leave, and reaps them all.
class AdoptedOrphans {
  public:
    AdoptedOrphans();
    ~AdoptedOrphans();
    AdoptedOrphans(const AdoptedOrphans&) = delete;
    AdoptedOrphans& operator=(const AdoptedOrphans&) = delete;

  private:
    int m_wasSubreaper = 0;
};

// Kills every child of this process with SIGKILL (with its process group
// when it leads one) and reaps it, round after round, until none is left.
void killChildren();

}  // namespace Tarnwick::Bdf
