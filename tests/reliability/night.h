// One night's work on a small drive: the drives a mode starts from, running
// the built programs on them, and the check of a whole drive against the
// undisturbed night.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "reliability/powercut.h"

namespace night {

// What may differ from the undisturbed night after a disturbed run and a
// clean rerun, beyond nothing at all.
enum class Repeat {
  kNever,
  kKarnNotRenamed,  // GEN: a message posted again when its Karn had not taken its name
  // DIST: the bags stay in \MAILIN until the host tosses them, so a rerun
  // unpacks and posts again what the disturbed run had posted
  kReceivedAgain
};

// A mode's run on the drive it starts from.
struct Scenario {
  std::string name;
  std::vector<std::string> words;  // karn's parameters
  std::string moment;              // the frozen clock, "1992-03-07 09:05:00"
  void (*build)(const std::string& root);
  Repeat repeat;
  // BAG: a conference's Karns in a bag may be any of the Karns that waited
  // for it, as long as it gets one (the first by name goes, the rest are erased).
  bool anyWaitingKarn;
};

// The five nights of the sweeps: GEN on the 1st, GEN with a netmail request,
// GEN with an echomail request (and a refused netmail one), DIST of a
// received bag, BAG for two nodes.
const std::vector<Scenario>& Scenarios();
const Scenario& Find(const std::string& name);

// ---- running the programs ---------------------------------------------------

struct Outcome {
  int exitCode;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// A started program: its process and where its output goes.
struct Started {
  pid_t pid;
  std::string outputFile, errorFile;
};
Started Start(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& workingDirectory,
              const std::string& scratch);
Outcome Wait(const Started& started);

// The environment of karn on `root` with the clock frozen at `moment`;
// entries of `extra` replace or add, empty values remove.
std::map<std::string, std::string> Environment(const std::string& root, const std::string& moment,
                                               const std::map<std::string, std::string>& extra = {});
// karn MODE on `root`, waited for.
Outcome RunKarn(const Scenario& scenario, const std::string& root,
                const std::map<std::string, std::string>& extra = {});

// The operation the test hook reports in standard error, empty when it did
// not fire ("KARN_FAIL_AT: operation N: OPERATION PATH").
std::string HookLine(const Outcome& run);

// ---- bags ---------------------------------------------------------------------

// The members of a zip archive by name; `readable` false when libzip cannot
// open it or read a member.
struct Bag {
  bool readable = false;
  std::map<std::string, std::string> members;
  std::string error;
};
Bag ReadBag(const std::string& bytes);
// Writes a zip archive of `members` at the host path `path`.
void MakeBag(const std::string& path, const std::map<std::string, std::string>& members);

// ---- the whole-drive check ------------------------------------------------------

// A host drive as the checks see it: every directory and regular file (a
// planted link is not the drive's).
powercut::Drive ReadForCheck(const std::string& root);

struct Night {
  powercut::Drive before;     // the drive the run starts from
  powercut::Drive reference;  // after the undisturbed run
  Outcome referenceRun;
};
// The undisturbed night of a scenario, made once per test program.
const Night& Undisturbed(const Scenario& scenario);

// Violations of a drive right after a disturbed run: every Karn whole (as it
// was, as the night leaves it, or as received), every bag readable, every
// header with exactly one whole text.
// `forGood`: the run was stopped by a failure that no rerun can mend, which
// lets go of what it met (a request marked unanswered, a Karn unposted).
std::vector<std::string> CheckInterrupted(const Scenario& scenario, const Night& night, const powercut::Drive& drive,
                                          bool forGood = false);
// Violations of a drive after the clean rerun, `interrupted` being the drive
// the disturbed run left: the undisturbed end state, with no more than the
// scenario allows, headers and texts one to one, no temporary.
// With `forGood`, a Karn of the night may be missing and a message of the
// night unposted: the rest of the night must be there all the same.
std::vector<std::string> CheckFinal(const Scenario& scenario, const Night& night, const powercut::Drive& interrupted,
                                    const powercut::Drive& drive, bool forGood = false);

// The first violations, one a line, for a failure message.
std::string Show(const std::vector<std::string>& violations, std::size_t most = 12);

// Whether a bare name is a temporary of the program.
bool IsTemporary(const std::string& name);

}  // namespace night
