# The request readers, asked directly and (the shop operations) over the
# loopback endpoint too.
koru_test_folder(jsongate/requests LIBS koru_jsongate_http)
