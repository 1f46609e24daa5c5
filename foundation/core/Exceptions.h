// The base exception of the program and the class-library errors the foundation raises
// (conversion, variant casts, string lists, streams, zlib, printer, operating system).
// Every library above derives its own exceptions from Exception (the engine's OXNException).
#pragma once

#include <exception>
#include <string>

namespace kv {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 protected:
  std::string FMessage;
};

// A text that is not a valid number, date or time, or a value that cannot be converted.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

// "Could not convert variant of type (X) into type (Y)".
class EVariantTypeCastError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

// An object taken as a class it is not ("Invalid class typecast").
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
  using Exception::Exception;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// "Stream read error": fewer bytes than asked for were there.
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Damaged or truncated zlib data, or a stream larger than the caller allows.
class EZlibError : public Exception {
 public:
  using Exception::Exception;
};

// The class library's database error (a filter text that does not compile).
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

class EPrinter : public Exception {
 public:
  using Exception::Exception;
};

// A failed operating-system call; Code is the errno value.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int code) : Exception(std::move(message)), FCode(code) {}
  int Code() const noexcept { return FCode; }

 private:
  int FCode;
};

}  // namespace kv
