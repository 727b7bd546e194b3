/*
 * Declares request handlers that each take a RestRequest and return a RestReply, built over a
 * CollectionStore and a ServerClock, and publishes the size limits as constants.
 */
#pragma once

#include "http/rest_reply.h"
#include "http/rest_request.h"

namespace lumora::server {

class CollectionStore;
class RestServer;
class ServerClock;

// /api/v1/collection/*: the token user's own collected messages.
class CollectionEndpoints {
public:
    CollectionEndpoints(CollectionStore& store, const ServerClock& clock);

    void registerRoutes(RestServer& server);

    RestReply list(const RestRequest& request);
    RestReply add(const RestRequest& request);
    RestReply remove(const RestRequest& request);
    RestReply removeBatch(const RestRequest& request);
    RestReply updateSorts(const RestRequest& request);

    static constexpr int kMaxPageSize = 100;
    static constexpr int kMaxBatch = 500;
    static constexpr int kMaxContentLength = 5000;
    static constexpr int kMaxUrlLength = 2048;
    static constexpr int kMaxMsgIDLength = 128;

private:
    // Both are held by reference, so the store and the clock must outlive this object.
    CollectionStore& m_store;
    const ServerClock& m_clock;
};

}  // namespace lumora::server
