#pragma once
// Everything a participant asks of the classroom server, as one interface
// generated from the schema (protocol/room_requests.h): one member per
// request, each taking its record. The classroom's code sends through the
// one its visit hands it, which gives every request the visit's classroom
// and user ids; a test records them instead.
//
// NetworkRoomRequests() is the one that sends, over CNetworkManager's
// classroom connection, each request as its record says (SendRequest.h for
// what is logged and refused). It may be called from any thread.
#include "protocol/room_requests.h"

IRoomRequests& NetworkRoomRequests();
