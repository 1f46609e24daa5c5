// The database server on the network: the listeners of the request and event channels, the UDP responder,
// and the two threads of each client (Server.h). The threads are workers the server joins: at its stop
// every socket is shut down, which ends every blocked read and write, and every worker is joined. A
// failure that ends a client's channel or a request (other than the client closing it) is recorded
// through the warnings channel with the peer.
#include <sys/socket.h>
#include <unistd.h>

#include <exception>

#include "core/Warnings.h"
#include "engine/OXNExcept.h"
#include "server/Server.h"
#include "server/ServerConnection.h"

namespace kv {

void OXNServer::StartNetwork() {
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

void OXNServer::AcceptRequests() {
  while (!FStopping) {
    TSocket socket = AcceptTcp(FRequestListener, FStopWake);
    if (!socket.Valid()) break;
    try {
      std::shared_ptr<TServerConnection> connection = Connect(socket.PeerAddress());
      connection->SetRequestSocket(std::move(socket));
      StartWorker([this, connection] { ServeRequests(connection); });
    } catch (const std::exception& e) {
      // No thread for this client (out of resources): its socket closes and it may try again.
      Warning("OXNTCPServer.Accept", e.what());
    }
  }
}

void OXNServer::ServeRequests(std::shared_ptr<TServerConnection> connection) {
  TCurrentConnectionScope current(connection.get());
  TSocketStream stream(connection->RequestSocket());
  OXNMessage request;
  std::vector<uint8_t> buffer;
  try {
    TGreeting greeting;
    greeting.ConnectionID = connection->ConnectionID();
    const auto bytes = greeting.Encode();
    stream.WriteAll(bytes.data(), bytes.size());
    const int wait = static_cast<int>(FOptions.RequestWait.count());
    while (!FStopping && !connection->Closing()) {
      if (!stream.WaitReadable(wait)) {
        // An idle second: a client whose event channel is not bound, or gone, is dropped.
        if (!connection->EventsBound() || connection->EventsGone()) break;
        continue;
      }
      ReadMessage(stream, request, buffer);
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
    // Damaged framing or a message past the bounds: the request channel closes.
    if (!FStopping) Warning("OXNTCPServer.Execute", std::string(e.what()) + " [" + connection->PeerText() + "]");
  }
  Disconnect(*connection);
}

void OXNServer::AcceptEvents() {
  while (!FStopping) {
    TSocket socket = AcceptTcp(FEventsListener, FStopWake);
    if (!socket.Valid()) break;
    try {
      auto shared = std::make_shared<TSocket>(std::move(socket));
      StartWorker([this, shared] { ServeEvents(std::move(*shared)); });
    } catch (const std::exception& e) {
      // As for requests: the socket closes.
      Warning("OXNTCPServer.Accept", e.what());
    }
  }
}

void OXNServer::ServeEvents(TSocket socket) {
  uint8_t idBytes[4];
  if (!ReadWithin(socket, idBytes, sizeof idBytes, static_cast<int>(FOptions.BindWait.count()), &FStopWake)) return;
  // The ID binds the channel once, and only from the address of the request channel (safety note 3).
  std::shared_ptr<TServerConnection> connection = FConnections->Get(DecodeConnectionID(idBytes));
  if (!connection || connection->RemoteIP() != socket.PeerAddress()) return;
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
