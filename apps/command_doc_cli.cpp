/*
 * Builds a CommandDoc from a CLI11 parser: each option's short and long names get their dashes
 * back, and an option taking a value gets its type name as label. Name, synopsis, paragraphs and
 * files stay empty for the caller.
 */
#include "apps/command_doc_cli.h"

#include <CLI/CLI.hpp>

namespace apps {

CommandDoc describe_parser(const CLI::App& app) {
  CommandDoc doc;
  doc.summary = app.get_description();
  for (const CLI::Option* opt : app.get_options()) {
    ArgumentDoc arg;
    arg.positional = opt->get_positional();
    if (arg.positional) {
      arg.names = {opt->get_name()};
    } else {
      for (const std::string& s : opt->get_snames()) arg.names.push_back("-" + s);
      for (const std::string& l : opt->get_lnames()) arg.names.push_back("--" + l);
    }
    // A type size of 0 marks a flag, which keeps an empty value label.
    if (arg.positional || opt->get_type_size() != 0) arg.value = opt->get_type_name();
    arg.help = opt->get_description();
    doc.arguments.push_back(std::move(arg));
  }
  return doc;
}

}  // namespace apps
