-- The loop of loop.txt.
local a = {}
for k = 0, 99 do a[k] = k end
local x, i, n = 0, 0, 10000000
while i < n do x = x + a[i % 100] * 3 + i % 7; i = i + 1 end
print(x)
