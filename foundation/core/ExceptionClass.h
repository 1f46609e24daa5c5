// The class name of an exception as the program's messages and the form scripts name it: "EConvertError"
// for kv::EConvertError, without its namespace. The script interpreter matches `on E: X do` by it; the
// sending window's error boxes show it before the message.
#pragma once

#include <exception>
#include <string>

namespace kv {

std::string ExceptionClassName(const std::exception& error);

}  // namespace kv
