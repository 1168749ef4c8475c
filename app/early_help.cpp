#include "app/early_help.h"

namespace pgm::app {

std::optional<int> AnswerHelpOrVersion(CLI::App& cli, int argc, const char* const* argv) {
  const bool allowedExtras = cli.get_allow_extras();
  cli.allow_extras(true);
  std::optional<int> status;
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& asked) {
    status = cli.exit(asked);
  } catch (const CLI::CallForAllHelp& asked) {
    status = cli.exit(asked);
  } catch (const CLI::CallForVersion& asked) {
    status = cli.exit(asked);
  } catch (const CLI::ParseError&) {
    // Told by the full parse, once the window's options are all that is left.
  }
  cli.allow_extras(allowedExtras);
  return status;
}

}  // namespace pgm::app
