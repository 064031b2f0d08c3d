#pragma once
// The Python class qvDAQServer. Its methods are defined in groups, one
// function and one source file per group; registerServerClass creates the
// class and lets every group add its methods.

#include <boost/python/class.hpp>

#include "Server/pyDAQServer.hpp"

#include <boost/noncopyable.hpp>

namespace vextro {

using ServerClass = boost::python::class_<pyDAQServer, boost::noncopyable>;

/// Registers qvDAQServer in the current scope with all its methods.
void registerServerClass();

/// Constructors, connection and devices, the build, the command log and the
/// last-error text.
void defineServerConnection(ServerClass& server);
/// Gets of single nodes and samples.
void defineNodeGets(ServerClass& server);
/// Sets of single nodes: plain, synchronous and asynchronous.
void defineNodeSets(ServerClass& server);
/// Subscriptions and polling of streamed data.
void definePolling(ServerClass& server);
/// Node listings and sub-tree reads.
void defineListing(ServerClass& server);
/// Sets of a list of pairs, in a transaction or one by one.
void defineMultipleSets(ServerClass& server);
/// The process debug log and node help.
void defineDebugLogAndHelp(ServerClass& server);
/// The factories of the module objects (module classes registered first).
void defineModuleFactories(ServerClass& server);

} // namespace vextro
