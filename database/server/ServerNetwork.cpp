// The database server on the network: the listeners of the request and event channels, the UDP responder,
// and the two threads of each client (Server.h). The threads are workers the server joins: at its stop
// every socket is shut down, which ends every blocked read and write, and every worker is joined. A
// failure that ends a client's channel or a request (other than the client closing it) is recorded
// through the warnings channel with the peer.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

#include "core/Warnings.h"
#include "engine/OXNExcept.h"
#include "server/Server.h"
#include "server/ServerConnection.h"
#include "server/ServerMemory.h"

namespace kv {

void OXNServer::StartNetwork() {
  // Before the first client's thread: what the clients' threads free goes back to the system.
  ApplyServerAllocatorSettings();
  FRequestListener = ListenTcp(FOptions.BindAddress, FOptions.RequestPort);
  FEventsListener = ListenTcp(FOptions.BindAddress, FOptions.EventsPort);
  FProbeSocket = BindUdp(FOptions.BindAddress, FOptions.ProbePort);
  FRequestPort = FRequestListener.LocalPort();
  FEventsPort = FEventsListener.LocalPort();
  FProbePort = FProbeSocket.LocalPort();
  FListenerThreads.emplace_back([this] { AcceptRequests(); });
  FListenerThreads.emplace_back([this] { AcceptEvents(); });
  FListenerThreads.emplace_back([this] { AnswerProbes(); });
}

void OXNServer::StopNetwork() {
  FStopping = true;
  FStopWake.Signal();
  for (std::thread& t : FListenerThreads) t.join();
  FListenerThreads.clear();
  FConnections->ForEach([](TServerConnection& c) { c.Close(); });
  std::list<TWorker> workers;
  {
    TMutexLock lock(FWorkersCS);
    workers.swap(FWorkers);
  }
  for (TWorker& worker : workers) worker.Thread.join();
  FRequestListener.Close();
  FEventsListener.Close();
  FProbeSocket.Close();
}

void OXNServer::StartWorker(std::function<void()> work) {
  JoinFinishedWorkers();
  TMutexLock lock(FWorkersCS);
  TWorker& worker = FWorkers.emplace_back();
  worker.Thread = std::thread([&worker, work = std::move(work)]() mutable {
    work();
    work = nullptr;  // what the work kept goes before the worker counts as done
    worker.Done = true;
  });
}

void OXNServer::JoinFinishedWorkers() {
  std::list<TWorker> finished;
  {
    TMutexLock lock(FWorkersCS);
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
      auto next = std::next(it);
      if (it->Done) finished.splice(finished.end(), FWorkers, it);
      it = next;
    }
  }
  for (TWorker& worker : finished) worker.Thread.join();
}

bool OXNServer::AdmitConnection(const std::string& address) {
  int all = 0, fromAddress = 0;
  FConnections->ForEach([&](TServerConnection& c) {
    ++all;
    if (c.RemoteIP() == address) ++fromAddress;
  });
  const char* cap = all >= FOptions.MaxConnections                     ? "wszystkich połączeń"
                    : fromAddress >= FOptions.MaxConnectionsPerAddress ? "połączeń z jednego adresu"
                                                                       : nullptr;
  if (cap == nullptr) {
    FRefusalsTold = false;
    return true;
  }
  const std::string text = std::string("osiągnięto limit ") + cap + " (" + std::to_string(FOptions.MaxConnections) +
                           " w sumie, " + std::to_string(FOptions.MaxConnectionsPerAddress) + " z adresu): połączenie z " +
                           address + " i kolejne są odrzucane.";
  RecordRefusal(FRefusalsTold, address, "refused", text);
  return false;
}

void OXNServer::RecordRefusal(std::atomic<bool>& told, const std::string& address, std::string_view kind,
                              const std::string& text) {
  // The first refusal of a burst is recorded unless its address had one within the interval; the rest
  // are counted, so a peer that retries for ever writes a line a minute, not one a retry.
  if (!told && FPeerWarnings.Report(address, kind, "OXNTCPServer.Accept", text)) {
    told = true;
  } else if (told) {
    FPeerWarnings.Count(address, kind, "OXNTCPServer.Accept", text);
  }
}

bool OXNServer::AdmitBinding(const std::string& address) {
  {
    TMutexLock lock(FBindingsCS);
    int& fromAddress = FBindings[address];
    if (FBindingsCount < FOptions.MaxConnections && fromAddress < FOptions.MaxConnectionsPerAddress) {
      ++fromAddress;
      ++FBindingsCount;
      FBindingRefusalsTold = false;
      return true;
    }
    if (fromAddress == 0) FBindings.erase(address);
  }
  RecordRefusal(FBindingRefusalsTold, address, "refused binding",
                "osiągnięto limit kanałów zdarzeń czekających na powiązanie: kanał z " + address +
                    " i kolejne są odrzucane.");
  return false;
}

void OXNServer::ReleaseBinding(const std::string& address) {
  TMutexLock lock(FBindingsCS);
  auto it = FBindings.find(address);
  if (it == FBindings.end()) return;
  --FBindingsCount;
  if (--it->second == 0) FBindings.erase(it);
}

void OXNServer::AcceptExhausted(const char* channel, int error) {
  Warning("OXNTCPServer.Accept", std::string(channel) + ": " + std::strerror(error) +
                                     "; przyjmowanie połączeń wstrzymane na 50 ms do 1 s, aż zwolnią się deskryptory.");
}

void OXNServer::AcceptRequests() {
  const auto exhausted = [this](int error) { AcceptExhausted("kanał żądań", error); };
  while (!FStopping) {
    TSocket socket = AcceptTcp(FRequestListener, FStopWake, exhausted);
    if (!socket.Valid()) break;
    const std::string address = socket.PeerAddress();
    // Past a cap the socket closes here, before any greeting.
    if (!AdmitConnection(address)) continue;
    try {
      std::shared_ptr<TServerConnection> connection = Connect(address);
      connection->SetRequestSocket(std::move(socket));
      StartWorker([this, connection] { ServeRequests(connection); });
    } catch (const std::exception& e) {
      // No thread for this client (out of resources): its socket closes and it may try again.
      Warning("OXNTCPServer.Accept", e.what());
    }
  }
}

void OXNServer::ServeRequests(std::shared_ptr<TServerConnection> connection) {
  using TClock = std::chrono::steady_clock;
  TCurrentConnectionScope current(connection.get());
  TSocketStream stream(connection->RequestSocket());
  OXNMessage request;
  std::vector<uint8_t> buffer;
  TReadLimits limits;
  limits.HeaderWait = FOptions.HeaderWait;
  limits.BodyWait = FOptions.BodyWait;
  limits.BodyMinRate = FOptions.BodyMinRate;
  // A client that stops taking its replies does not hold this thread in a write for good.
  SetSendWait(connection->RequestSocket(), FOptions.ReplyWait);
  try {
    TGreeting greeting;
    greeting.ConnectionID = connection->ConnectionID();
    const auto bytes = greeting.Encode();
    stream.WriteAll(bytes.data(), bytes.size());
    // A connection must log in within LoginWait of its greeting, and again of its logout.
    auto loginDeadline = TClock::now() + FOptions.LoginWait;
    bool loggedIn = false;
    while (!FStopping && !connection->Closing()) {
      if (connection->LoggedIn() != loggedIn) {
        loggedIn = !loggedIn;
        if (!loggedIn) loginDeadline = TClock::now() + FOptions.LoginWait;
      }
      auto wait = FOptions.RequestWait;
      if (!loggedIn) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(loginDeadline - TClock::now());
        if (left.count() <= 0) {
          PeerWarning(*connection, "brak logowania w ciągu " + std::to_string(FOptions.LoginWait.count()) +
                                       " ms: połączenie zamknięte");
          break;
        }
        wait = std::min(wait, left);
      }
      if (!stream.WaitReadable(static_cast<int>(wait.count()))) {
        // An idle second: a client whose event channel is not bound, or gone, is dropped.
        if (!connection->EventsBound() || connection->EventsGone()) break;
        continue;
      }
      // Before login only the small messages login needs are taken.
      limits.MaxLen = loggedIn ? OXNProtocol::kMaxMessageLen : OXNProtocol::kMaxLoginMessageLen;
      ReadMessage(stream, request, buffer, limits);
      OXNMessagePtr reply;
      try {
        reply = ProcessMessage(request);
      } catch (...) {
        // Whatever escaped the handlers' own error handling: recorded, and answered as a server error.
        Warning("OXNTCPServer.Execute", "żądanie " + std::to_string(request.Code() & 0x7F) + ": " +
                                            CurrentExceptionMessage() + " [" + connection->PeerText() + "]");
      }
      if (!reply) {
        reply = TBaseStorageTree::CreateErrorReply(OXNReply::ServerError, "OXNTCPServer.Execute",
                                                   "Wewnętrzny błąd serwera.");
      }
      WriteMessage(stream, *reply);
    }
  } catch (const OXNConnectionClosed&) {
    // The client closed the channel, or the server's stop shut it down: nothing went wrong.
  } catch (const std::exception& e) {
    // Damaged framing, a message past the bounds, a read past its deadline or a reply not taken: the
    // request channel closes.
    if (!FStopping) PeerWarning(*connection, e.what());
  }
  Disconnect(*connection);
}

void OXNServer::PeerWarning(const TServerConnection& connection, const std::string& text) {
  // Bounded per address and kind: a peer that stalls and connects again for ever writes a line a minute.
  FPeerWarnings.Report(connection.RemoteIP(), "OXNTCPServer.Execute " + TPeerWarnings::KindOf(text),
                       "OXNTCPServer.Execute", text + " [" + connection.PeerText() + "]");
}

void OXNServer::AcceptEvents() {
  const auto exhausted = [this](int error) { AcceptExhausted("kanał zdarzeń", error); };
  while (!FStopping) {
    TSocket socket = AcceptTcp(FEventsListener, FStopWake, exhausted);
    if (!socket.Valid()) break;
    const std::string address = socket.PeerAddress();
    if (!AdmitBinding(address)) continue;
    try {
      auto shared = std::make_shared<TSocket>(std::move(socket));
      StartWorker([this, shared, address] { ServeEvents(std::move(*shared), address); });
    } catch (const std::exception& e) {
      // As for requests: the socket closes.
      ReleaseBinding(address);
      Warning("OXNTCPServer.Accept", e.what());
    }
  }
}

void OXNServer::ServeEvents(TSocket socket, const std::string& address) {
  uint8_t idBytes[4];
  const bool received =
      ReadWithin(socket, idBytes, sizeof idBytes, static_cast<int>(FOptions.BindWait.count()), &FStopWake);
  // Bound or not, the channel no longer waits for its binding.
  ReleaseBinding(address);
  if (!received) return;
  // The ID binds the channel once, and only from the address of the request channel (safety note 3).
  std::shared_ptr<TServerConnection> connection = FConnections->Get(DecodeConnectionID(idBytes));
  if (!connection || connection->RemoteIP() != address) return;
  TSocket bound;
  {
    // The connection keeps the socket: its Close shuts it down, and its event thread (this one) polls and
    // writes it.
    const int fd = ::dup(socket.Fd());
    if (fd < 0) return;
    bound = TSocket(fd);
  }
  if (!connection->BindEvents(std::move(bound))) return;
  connection->RunEvents();
}

void OXNServer::AnswerProbes() {
  std::vector<uint8_t> datagram(65536);
  while (!FStopping) {
    if (!WaitReadable(FProbeSocket, -1, &FStopWake)) break;
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(FProbeSocket.Fd(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0) continue;
    if (IsProbeDatagram(datagram.data(), static_cast<size_t>(n))) {
      ::sendto(FProbeSocket.Fd(), datagram.data(), static_cast<size_t>(n), MSG_DONTWAIT,
               reinterpret_cast<sockaddr*>(&from), fromLen);
    }
  }
}

}  // namespace kv
